<?xml version="1.0" encoding="UTF-8"?>
<!--
  Visual Morvex 12.0: the test page of one operation of a web service, made
  from its web-service metadata: a form with one field per parameter that
  posts to "<webServiceUrl>/<operation>" (the plain HTTP invocation, form
  encoded), so that a browser can call the operation without SOAP.
  Parameters: webServiceUrl, qualifiedWebServiceUrl, hostname and methodName
  (the operation).
-->
<xsl:stylesheet version="1.0"
                xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:wsm="urn:visual-morvex:web-service-metadata:12.0"
                exclude-result-prefixes="wsm">
  <xsl:output method="html" encoding="utf-8" indent="yes"/>

  <xsl:param name="webServiceUrl" select="''"/>
  <xsl:param name="qualifiedWebServiceUrl" select="''"/>
  <xsl:param name="hostname" select="''"/>
  <xsl:param name="methodName" select="''"/>

  <xsl:template match="/wsm:webServiceObject">
    <xsl:variable name="operation" select="wsm:operation[@name = $methodName][last()]"/>
    <html>
      <head>
        <title><xsl:value-of select="@name"/>: <xsl:value-of select="$methodName"/></title>
      </head>
      <body>
        <h1><xsl:value-of select="@name"/> Web Service</h1>
        <h2><xsl:value-of select="$methodName"/></h2>
        <xsl:choose>
          <xsl:when test="$operation">
            <xsl:apply-templates select="$operation"/>
          </xsl:when>
          <xsl:otherwise>
            <p>The service has no operation of this name.</p>
          </xsl:otherwise>
        </xsl:choose>
        <p><a href="{$webServiceUrl}">All operations</a></p>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="wsm:operation">
    <form method="POST" action="{$webServiceUrl}/{@name}" enctype="application/x-www-form-urlencoded">
      <table>
        <tr><th>Parameter</th><th>Value</th></tr>
        <xsl:for-each select="wsm:parameter">
          <tr>
            <td><xsl:value-of select="@name"/></td>
            <td><input type="text" name="{@name}"/></td>
          </tr>
        </xsl:for-each>
      </table>
      <input type="submit" value="Invoke"/>
    </form>
  </xsl:template>
</xsl:stylesheet>
