<?xml version="1.0" encoding="UTF-8"?>
<!--
  Visual Morvex 12.0: the service page of a web service, made from its
  web-service metadata. It lists the operations, each linked to its test
  page, and links the WSDL document. Parameters: webServiceUrl (the URL path
  of the ".wso" file), qualifiedWebServiceUrl (its absolute URL) and hostname.
-->
<xsl:stylesheet version="1.0"
                xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:wsm="urn:visual-morvex:web-service-metadata:12.0"
                exclude-result-prefixes="wsm">
  <xsl:output method="html" encoding="utf-8" indent="yes"/>

  <xsl:param name="webServiceUrl" select="''"/>
  <xsl:param name="qualifiedWebServiceUrl" select="''"/>
  <xsl:param name="hostname" select="''"/>

  <xsl:template match="/wsm:webServiceObject">
    <html>
      <head>
        <title><xsl:value-of select="@name"/> Web Service</title>
      </head>
      <body>
        <h1><xsl:value-of select="@name"/> Web Service</h1>
        <p>Address: <xsl:value-of select="$qualifiedWebServiceUrl"/></p>
        <p>Namespace: <xsl:value-of select="@namespace"/></p>
        <p>Host: <xsl:value-of select="$hostname"/></p>
        <p><a href="{$webServiceUrl}?WSDL">Service description (WSDL)</a></p>
        <h2>Operations</h2>
        <ul>
          <xsl:for-each select="wsm:operation[not(@name = following-sibling::wsm:operation/@name)]">
            <li><a href="{$webServiceUrl}?op={@name}"><xsl:value-of select="@name"/></a></li>
          </xsl:for-each>
        </ul>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
